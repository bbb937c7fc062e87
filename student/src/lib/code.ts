// Class codes: six letters and digits, shown as ABC-DEF, typed in any case with or without the hyphen.

export const CODE_LENGTH = 6;

/** Upper-cases a typed or scanned code and drops spaces and dashes of any kind. */
export function normalizeCode(input: string): string {
  return input.replace(/[\s\-\u2010-\u2015\u2212]+/g, '').toUpperCase();
}

/** Whether a normalised code has the shape the backend issues (it alone knows whether it exists). */
export function isCodeShaped(code: string): boolean {
  return /^[A-Z0-9]{6}$/.test(code);
}

/** ABCDEF → ABC-DEF; anything of another length is shown unchanged. */
export function formatCode(code: string): string {
  return code.length === CODE_LENGTH ? `${code.slice(0, 3)}-${code.slice(3)}` : code;
}
