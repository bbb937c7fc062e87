// The stop word package ships no types: its lists are arrays of words named by
// three-letter language codes.
declare module 'stopword' {
  export function removeStopwords(tokens: string[], stopwords?: string[]): string[];
}
