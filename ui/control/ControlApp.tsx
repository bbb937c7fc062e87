export function ControlApp() {
  return <div className="aq aq-pstart">Quillora</div>;
}
