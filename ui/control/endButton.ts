// The "End session" button's rule: a first click arms it for a few seconds, a
// second click ends the class, and while that request runs the button says so,
// ignores clicks and keeps its state until the answer comes (the arming timer
// no longer disarms it then).

export type EndButtonState = 'idle' | 'armed' | 'ending';
export type EndButtonEvent = 'click' | 'timeout' | 'answered';
/** What the screen does on the way: start the arming timer, or ask the controller to end the class. */
export type EndButtonEffect = 'arm' | 'end' | null;

export function endButtonStep(
  state: EndButtonState,
  event: EndButtonEvent,
): { state: EndButtonState; effect: EndButtonEffect } {
  if (state === 'idle' && event === 'click') return { state: 'armed', effect: 'arm' };
  if (state === 'armed' && event === 'click') return { state: 'ending', effect: 'end' };
  if (state === 'armed' && event === 'timeout') return { state: 'idle', effect: null };
  if (state === 'ending' && event === 'answered') return { state: 'idle', effect: null };
  return { state, effect: null };
}

/** The catalogue key of the button's text in each state. */
export const END_BUTTON_LABELS: Readonly<Record<EndButtonState, string>> = {
  idle: 'end.idle',
  armed: 'end.armed',
  ending: 'end.ending',
};
