import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '@fontsource-variable/inter/wght.css';
import './styles.css';
import { App, NotConfigured } from './App';
import { buildConfig, getClient } from './lib/client';
import { startLanguage } from './language';

const config = buildConfig();
// The first picture is already in the reader's language: its catalogue is small and loads first.
void startLanguage().then(() =>
  createRoot(document.getElementById('root')!).render(
    <StrictMode>{config ? <App client={getClient(config)} /> : <NotConfigured />}</StrictMode>,
  ),
);
