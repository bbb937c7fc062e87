// Names of the events that cross windows. The control page owns the
// controller; the overlay only receives `lab:state` and sends `lab:command`.

/** Snapshot, control window → overlay window. */
export const LAB_STATE = 'lab:state';
/** LabCommand, overlay window → control window. */
export const LAB_COMMAND = 'lab:command';
/** Host → control window, no payload: flip the overlay while a class runs. */
export const TOGGLE_CHAT = 'toggle-chat';
/** Host → control window, no payload: the user asked to close the program. */
export const CLOSE_REQUESTED = 'close-requested';
/** LabCommand type the overlay sends when it (re)loads. */
export const OVERLAY_READY = 'overlay-ready';
