// Test hooks that the UI's harness pages put on window.
interface Window {
  __harness: any;
}
