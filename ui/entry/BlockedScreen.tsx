import { useTranslator } from '@quillora/model/i18n/react';

export function BlockedScreen({ reason }: { reason: string }) {
  const t = useTranslator();
  return (
    <div className="grid h-full place-items-center p-8 text-center">
      <div>
        <div className="font-semibold text-rose-700">{t.t('blocked.title')}</div>
        <div className="mt-2 text-sm text-zinc-600">{reason}</div>
      </div>
    </div>
  );
}
