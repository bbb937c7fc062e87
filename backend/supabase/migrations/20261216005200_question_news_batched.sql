-- Question changes with replies among the news: text, status and the reply go out at once,
-- a change of votes alone waits for the class's batch of counts.
create or replace function private.questions_broadcast() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  if tg_op = 'DELETE' then
    -- A class being purged takes its questions along: nobody is listening.
    if exists (select 1 from public.sessions s where s.id = old.session_id) then
      perform private.broadcast(old.session_id, 'question_deleted', jsonb_build_object('id', old.id));
    end if;
    return old;
  end if;
  if tg_op = 'UPDATE' then
    if (new.body, new.status, new.answered_at, new.reply, new.reply_edited_at)
       is not distinct from (old.body, old.status, old.answered_at, old.reply, old.reply_edited_at) then
      if new.votes_count is distinct from old.votes_count then
        perform private.mark_counts(new.session_id, 'votes', new.id);
      end if;
      return new;
    end if;
  end if;
  -- Whoever reviews hears every change of a question under review.
  if new.status = 'pending' or (tg_op = 'UPDATE' and old.status = 'pending') then
    perform private.moderation_broadcast(new.session_id, 'question_upserted', private.question_json(new));
  end if;
  if new.status = 'pending' then
    return new;
  end if;
  if new.status = 'hidden' then
    -- Students keep no copy of a hidden question; its text is not sent again.
    perform private.broadcast(new.session_id, 'question_upserted', private.question_hidden_json(new));
    return new;
  end if;
  perform private.broadcast(new.session_id, 'question_upserted', private.question_json(new));
  return new;
end
$$;
