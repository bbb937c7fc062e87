// The root element's `aqDragging` flag keeps the overlay window interactive
// while a drag runs, even when the pointer leaves the card.
export const setDragging = () => {
  document.documentElement.dataset.aqDragging = '1';
};
export const clearDragging = () => {
  delete document.documentElement.dataset.aqDragging;
};
export const isDragging = () => document.documentElement.dataset.aqDragging === '1';
