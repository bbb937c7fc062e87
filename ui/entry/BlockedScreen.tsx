export function BlockedScreen({ reason }: { reason: string }) {
  return (
    <div className="grid h-full place-items-center p-8 text-center">
      <div>
        <div className="font-semibold text-rose-700">App blocked: unsafe configuration</div>
        <div className="mt-2 text-sm text-zinc-600">{reason}</div>
      </div>
    </div>
  );
}
