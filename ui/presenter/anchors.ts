/** The card's elements that the add-ons attach to, looked up once per layer. */
export interface Anchors {
  container: HTMLElement | null;
  head: HTMLElement | null;
  tabs: HTMLElement | null;
}

export function findAnchors(root: HTMLElement | null): Anchors {
  return {
    container: root,
    head: root?.querySelector<HTMLElement>('.aq-panel .aq-head') ?? null,
    tabs: root?.querySelector<HTMLElement>('.aq-panel .aq-tabs') ?? null,
  };
}
