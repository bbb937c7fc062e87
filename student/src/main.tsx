import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './styles.css';
import { App, NotConfigured } from './App';
import { buildConfig, getClient } from './lib/client';

const config = buildConfig();
createRoot(document.getElementById('root')!).render(
  <StrictMode>{config ? <App client={getClient(config)} /> : <NotConfigured />}</StrictMode>,
);
