import { describe, expect, it } from 'vitest';
import { channelLinkStatus, linkDown, quotaRefusal } from './quota';

describe('quotaRefusal', () => {
  it.each([
    // a refused join, as the client library hands it to the subscribe callback
    [new Error('too_many_joins: Too many joins per second'), 'too_many_joins'],
    [new Error('too_many_connections: Too many connected users'), 'too_many_connections'],
    // the system message before a dropped channel
    [{ status: 'error', message: 'tenant_events: Too many messages per second', extension: 'system' }, 'tenant_events'],
    [{ reason: 'too_many_connections: Too many connected users' }, 'too_many_connections'],
    ['tenant_events', 'tenant_events'],
    // other refusals and drops are not quotas
    [new Error('Unauthorized: You do not have permissions to read from this Channel topic: session:x'), null],
    [{ status: 'error', message: 'Token has expired' }, null],
    [new Error('channel error: transport failure'), null],
    [new Error('too_many_joinsX: a longer word'), null],
    [new Error('the reason mentions tenant_events later'), null],
    [undefined, null],
    [{}, null],
  ])('%o → %s', (reason, expected) => {
    expect(quotaRefusal(reason)).toBe(expected);
  });
});

describe('linkDown', () => {
  it.each([
    ['connecting', false],
    ['live', false],
    ['offline', true],
    ['limited', true],
  ] as const)('%s → %s', (status, expected) => {
    expect(linkDown(status)).toBe(expected);
  });
});

describe('channelLinkStatus', () => {
  it.each([
    ['SUBSCRIBED', undefined, false, 'live'],
    ['CHANNEL_ERROR', new Error('too_many_joins: Too many joins per second'), false, 'limited'],
    ['CHANNEL_ERROR', new Error('socket closed'), true, 'limited'],
    ['CHANNEL_ERROR', new Error('socket closed'), false, 'offline'],
    ['TIMED_OUT', new Error('too_many_joins'), false, 'offline'],
    ['CLOSED', undefined, true, 'offline'],
    ['JOINING', undefined, false, null],
  ])('%s after %s (drop noticed: %s) is %s', (status, error, noticed, expected) => {
    expect(channelLinkStatus(status, error, noticed)).toBe(expected);
  });
});
