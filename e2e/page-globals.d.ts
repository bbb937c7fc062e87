// Test hooks that the UI's harness pages put on window.
interface Window {
  // eslint-disable-next-line @typescript-eslint/no-explicit-any -- the harness is plain script to the tests
  __harness: any;
}
