#!/usr/bin/env node
// Writes the UI's build-time configuration (ui/.env.local).
//
//   npm run setup:env                       local backend (default)
//   npm run setup:env -- --profile hosted --url https://x.supabase.co \
//        --key sb_publishable_... --student https://students.example
//
// For the local profile the backend's secrets are created on first use in
// .local/backend/secrets.json (owner-only); only the publishable key leaves it.
import { randomBytes } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, writeFileSync, chmodSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const args = process.argv.slice(2);
const opt = (name, fallback) => {
  const i = args.indexOf(`--${name}`);
  return i >= 0 && args[i + 1] !== undefined ? args[i + 1] : fallback;
};

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789';
function randomText(length) {
  const out = [];
  while (out.length < length) {
    for (const b of randomBytes(length * 2)) {
      if (b < 248 && out.length < length) out.push(ALPHABET[b % 62]);
    }
  }
  return out.join('');
}

export function ensureSecrets(file = join(root, '.local/backend/secrets.json')) {
  if (existsSync(file)) return JSON.parse(readFileSync(file, 'utf8'));
  // Only the secrets folder is private: .local itself must stay traversable
  // for the PostgreSQL server account that owns the cluster beside it.
  mkdirSync(dirname(dirname(file)), { recursive: true });
  mkdirSync(dirname(file), { recursive: true, mode: 0o700 });
  const secrets = {
    jwt_secret: randomBytes(48).toString('base64url'),
    publishable_key: `sb_publishable_${randomText(31)}`,
    secret_key: `sb_secret_${randomText(36)}`,
  };
  writeFileSync(file, JSON.stringify(secrets, null, 2) + '\n', { mode: 0o600 });
  chmodSync(file, 0o600);
  return secrets;
}

// --if-stale: leave a configured env file alone, unless it is a local build
// whose key no longer matches the local backend's secrets (they were reset).
if (args.includes('--if-stale')) {
  const envFile = join(root, 'ui/.env.local');
  if (existsSync(envFile)) {
    const current = Object.fromEntries(
      readFileSync(envFile, 'utf8')
        .split('\n')
        .filter((line) => line.includes('='))
        .map((line) => [line.slice(0, line.indexOf('=')), line.slice(line.indexOf('=') + 1)]),
    );
    const local = (current.VITE_QUILLORA_PROFILE || 'local') === 'local';
    if (!local || current.VITE_SUPABASE_KEY === ensureSecrets().publishable_key) process.exit(0);
  }
}

const profiles = JSON.parse(readFileSync(join(root, 'ui/config/profiles.json'), 'utf8'));
const profile = opt('profile', process.env.QUILLORA_PROFILE || 'local');
if (!profiles[profile]) {
  console.error(`setup:env: unknown profile "${profile}" (known: ${Object.keys(profiles).join(', ')})`);
  process.exit(2);
}

let url = opt('url', profiles[profile].supabaseUrl);
let student = opt('student', profiles[profile].studentUrl);
let key = opt('key', '');
if (profile === 'local' && !key) key = ensureSecrets().publishable_key;
if (!key) {
  console.error('setup:env: --key is required for this profile');
  process.exit(2);
}

const env = [
  `VITE_QUILLORA_PROFILE=${profile}`,
  `VITE_SUPABASE_URL=${url}`,
  `VITE_SUPABASE_KEY=${key}`,
  `VITE_STUDENT_URL=${student}`,
  '',
].join('\n');
writeFileSync(join(root, 'ui/.env.local'), env);
writeFileSync(join(root, 'student/.env.local'), env);
console.log(`setup:env: wrote ui/.env.local and student/.env.local for profile "${profile}"`);
