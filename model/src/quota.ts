// The hosted platform's quota refusals, read from what its realtime service
// says: a refused join's reason, or the system message sent before it drops
// a class's channel. Every app turns them into the 'limited' link status.
import type { RealtimeStatus } from './types';

export const QUOTA_REFUSALS = ['too_many_joins', 'too_many_connections', 'tenant_events'] as const;
export type QuotaRefusal = (typeof QUOTA_REFUSALS)[number];

function textOf(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  if (typeof reason === 'object' && reason !== null) {
    const { message, reason: inner } = reason as { message?: unknown; reason?: unknown };
    if (typeof message === 'string') return message;
    if (typeof inner === 'string') return inner;
  }
  return '';
}

/** The quota a refusal or system message names, or null when it is about something else. */
export function quotaRefusal(reason: unknown): QuotaRefusal | null {
  // The platform puts its code first ("too_many_joins: Too many joins per second").
  const code = /^\s*([a-z_]+)(?=[:\s]|$)/.exec(textOf(reason))?.[1];
  return QUOTA_REFUSALS.find((q) => q === code) ?? null;
}

/** True while the link is down for any reason: the apps keep rejoining and say so. */
export function linkDown(status: RealtimeStatus): boolean {
  return status === 'offline' || status === 'limited';
}

/**
 * The link status a channel's subscribe status means, or null for one that
 * changes nothing. `dropNoticed` when the platform said before the error that
 * it drops the channel for a quota.
 */
export function channelLinkStatus(status: string, error: unknown, dropNoticed: boolean): RealtimeStatus | null {
  if (status === 'SUBSCRIBED') return 'live';
  if (status !== 'CHANNEL_ERROR' && status !== 'TIMED_OUT' && status !== 'CLOSED') return null;
  return status === 'CHANNEL_ERROR' && (dropNoticed || quotaRefusal(error) !== null) ? 'limited' : 'offline';
}
