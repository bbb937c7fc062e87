// Times and dates as both apps and the report write them: British English,
// 24-hour clock, in the given or the computer's time zone.

// building a formatter is far slower than using one, and a report formats hundreds of times
const formatters = new Map<string, Intl.DateTimeFormat>();

function formatter(options: Intl.DateTimeFormatOptions, timeZone?: string): Intl.DateTimeFormat {
  const key = `${timeZone ?? ''}|${JSON.stringify(options)}`;
  let found = formatters.get(key);
  if (!found) {
    found = new Intl.DateTimeFormat('en-GB', { ...options, timeZone });
    formatters.set(key, found);
  }
  return found;
}

/** The named parts of a time (an ISO text or milliseconds) under the given format options. */
export function dateParts(
  time: string | number,
  options: Intl.DateTimeFormatOptions,
  timeZone?: string,
): Record<string, string> {
  const out: Record<string, string> = {};
  for (const part of formatter(options, timeZone).formatToParts(new Date(time))) {
    out[part.type] = part.value;
  }
  return out;
}

/** Two-digit hours and minutes on the 24-hour clock ("09:05"). */
export function clockTime(time: string | number, timeZone?: string): string {
  const p = dateParts(time, { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }, timeZone);
  return `${p.hour}:${p.minute}`;
}
