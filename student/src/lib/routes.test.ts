import { isRemoteTokenShaped, parseRoute, sessionPath } from './routes';

const TOKEN = '0123456789abcdef0123456789abcdef';

describe('routes', () => {
  it.each([
    ['/', { kind: 'join' }],
    ['', { kind: 'join' }],
    ['/join', { kind: 'join' }],
    ['/JOIN', { kind: 'join' }],
    ['/Join/', { kind: 'join' }],
    ['/about', { kind: 'about' }],
    ['/About/', { kind: 'about' }],
    ['/about/more', { kind: 'not-found' }],
    ['/s/abcdef', { kind: 'session', code: 'ABCDEF' }],
    ['/S/ABCDEF', { kind: 'session', code: 'ABCDEF' }],
    ['/s/abc-def/', { kind: 'session', code: 'ABCDEF' }],
    ['/s/ABC%20DEF', { kind: 'session', code: 'ABCDEF' }],
    ['/s/%E0%A4%A', { kind: 'session', code: '%E0%A4%A' }], // malformed escape stays as typed
    ['/s/%20', { kind: 'join' }],
    ['/r/' + TOKEN, { kind: 'remote', token: TOKEN }],
    ['/R/' + TOKEN.toUpperCase(), { kind: 'remote', token: TOKEN }],
    ['/s', { kind: 'not-found' }],
    ['/s/abc/def', { kind: 'not-found' }],
    ['/app/', { kind: 'not-found' }],
    ['/joined', { kind: 'not-found' }],
  ])('%j is %j', (path, route) => {
    expect(parseRoute(path)).toEqual(route);
  });

  it('builds the class address that parses back to the same code', () => {
    expect(sessionPath('ABCDEF')).toBe('/s/ABCDEF');
    expect(parseRoute(sessionPath('K7M2PQ'))).toEqual({ kind: 'session', code: 'K7M2PQ' });
  });

  it.each([
    [TOKEN, true],
    [TOKEN.toUpperCase(), false],
    [TOKEN.slice(1), false],
    [TOKEN + '0', false],
    ['g' + TOKEN.slice(1), false],
  ])('remote token %j shaped: %s', (token, ok) => {
    expect(isRemoteTokenShaped(token)).toBe(ok);
  });
});
