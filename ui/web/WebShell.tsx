export function WebShell() {
  return <div className="aq aq-pstart">Quillora</div>;
}
