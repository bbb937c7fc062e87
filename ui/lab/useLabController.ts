import { useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import * as bridge from '../shell/bridge';
import { labClient, studentWebUrl } from './client';
import { createLabControllerCore, type LabCore, type LabHost } from './core';
import type { LabController } from '@quillora/model/types';

const bridgeHost: LabHost = {
  inDesktopHost: bridge.inDesktopHost,
  listen: bridge.listen,
  emitTo: bridge.emitTo,
  invoke: bridge.invoke,
};

/** The page's lab controller. Create it once per page (control window or browser shell). */
export function useLabController(): LabController {
  const [core] = useState<LabCore>(() =>
    createLabControllerCore({ client: labClient(), host: bridgeHost, studentWebUrl: studentWebUrl() }),
  );
  useEffect(() => {
    core.start();
    return () => core.disposeSoon();
  }, [core]);
  const view = useSyncExternalStore(core.subscribe, core.getView, core.getView);
  return useMemo<LabController>(
    () => ({
      authFailed: view.authFailed,
      loading: view.loading,
      ready: view.ready,
      reconnecting: view.reconnecting,
      snapshot: view.snapshot,
      moderation: view.moderation,
      ended: view.ended,
      dispatch: core.dispatch,
      startClass: core.startClass,
      endSession: core.endSession,
      setTheme: core.setTheme,
      showOverlay: core.showOverlay,
      dismissEnded: core.dismissEnded,
      dismissError: core.dismissError,
      loadPastClasses: core.loadPastClasses,
      loadQuestions: core.loadQuestions,
      loadClassPolls: core.loadClassPolls,
      deleteClass: core.deleteClass,
      loadRetention: core.loadRetention,
      saveRetention: core.saveRetention,
      createPoll: core.createPoll,
      closePoll: core.closePoll,
      revealPoll: core.revealPoll,
      setCloudAnswer: core.setCloudAnswer,
      loadPollAnswers: core.loadPollAnswers,
      setReview: core.setReview,
      setWordFilter: core.setWordFilter,
      addFilterWord: core.addFilterWord,
      removeFilterWord: core.removeFilterWord,
      resumeStudent: core.resumeStudent,
      setReply: core.setReply,
      deleteReply: core.deleteReply,
      loadClassExport: core.loadClassExport,
    }),
    [core, view],
  );
}
