import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './styles.css';
import { App, NotConfigured } from './App';
import { buildConfig, getClient } from './lib/client';
import { startLanguage } from './language';

const config = buildConfig();
// The first picture is already in the reader's language: its catalogue is small and loads first.
// On a network that stalls, the page shows in English after a moment and switches when it arrives.
const FIRST_PAINT_WAIT_MS = 2500;
void Promise.race([startLanguage(), new Promise((resolve) => setTimeout(resolve, FIRST_PAINT_WAIT_MS))]).then(() =>
  createRoot(document.getElementById('root')!).render(
    <StrictMode>{config ? <App client={getClient(config)} /> : <NotConfigured />}</StrictMode>,
  ),
);
