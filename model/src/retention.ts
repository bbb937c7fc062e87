// How long a closed class is kept: the teacher chooses one of these.

export const RETENTION_CHOICES = [1, 7, 30, 90, 365] as const;
export const DEFAULT_RETENTION_DAYS = 30;

export function isRetentionChoice(days: unknown): days is number {
  return typeof days === 'number' && (RETENTION_CHOICES as readonly number[]).includes(days);
}

export function retentionText(days: number): string {
  return days === 1 ? '1 day' : `${days} days`;
}
