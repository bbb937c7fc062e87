// Texts and links built from the student web app's base address.

const trimTrailingSlashes = (text: string) => text.replace(/\/+$/, '');

export function formatJoinAddress(base: string): string {
  return `${trimTrailingSlashes(base.replace(/^https?:\/\//, ''))}/join`;
}

export function formatClassCode(code: string): string {
  return code.length === 6 ? `${code.slice(0, 3)}-${code.slice(3)}` : code;
}

export function directJoinUrl(base: string, code: string): string {
  return `${trimTrailingSlashes(base)}/s/${encodeURIComponent(code)}`;
}

export function remoteUrl(base: string, token: string): string {
  return `${trimTrailingSlashes(base)}/r/${token}`;
}
