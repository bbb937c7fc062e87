-- The teacher's written reply to a question: a link, a correction, "we will
-- cover this on Friday". Students read it with the question, and it travels
-- with the question's own `question_upserted` like the question's text.
--
-- Only the class's owner writes it, and only through the procedures below
-- (no column grant), so that every reply passes the same checks: at most
-- `reply_max_chars` characters, line breaks allowed, no other control or
-- direction characters.

insert into private.limits (name, value) values ('reply_max_chars', 1000);

alter table public.questions
  add column reply text,
  add column replied_at timestamptz,
  add column reply_edited_at timestamptz,
  add constraint questions_reply_times_check
    check ((reply is null) = (replied_at is null) and (reply_edited_at is null or reply is not null));

grant select (reply, replied_at, reply_edited_at) on public.questions to authenticated;

create or replace function private.question_json(q public.questions) returns jsonb
language plpgsql immutable set search_path = '' as $$
begin
  return jsonb_build_object(
    'id', q.id, 'session_id', q.session_id, 'body', q.body, 'status', q.status,
    'votes_count', q.votes_count, 'created_at', q.created_at, 'answered_at', q.answered_at,
    'reply', q.reply, 'replied_at', q.replied_at, 'reply_edited_at', q.reply_edited_at);
end
$$;

-- Same as before, with the reply among the fields whose change is news.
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
      -- A change of votes alone waits for the class's batch of counts.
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

-- The reply as stored: trimmed at both ends, Windows line breaks made plain.
-- Refuses what no reply needs and what would garble the screens it reaches.
create function private.checked_reply(p_reply text) returns text
language plpgsql stable set search_path = '' as $$
declare
  r text := private.trim_invisible(replace(replace(coalesce(p_reply, ''), E'\r\n', E'\n'), E'\r', E'\n'));
begin
  if private.visible_length(r) = 0 then
    raise exception 'REPLY_EMPTY';
  end if;
  if char_length(r) > private.limit_value('reply_max_chars') then
    raise exception 'REPLY_TOO_LONG';
  end if;
  if r ~ '[\u0000-\u0009\u000B-\u001F\u007F-\u009F]' or private.has_direction_controls(r) then
    raise exception 'REPLY_INVALID';
  end if;
  return r;
end
$$;

-- Writes or rewrites the reply. A first reply marks an open question answered
-- unless the teacher says not to; questions under review or hidden keep their
-- status, so a reply never shows what the teacher held back.
create function public.set_question_reply(p_question_id uuid, p_reply text, p_mark_answered boolean default true)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  q public.questions := private.owned_question(p_question_id);
  r text := private.checked_reply(p_reply);
begin
  if q.reply is not distinct from r then
    return private.question_json(q);
  end if;
  update public.questions
  set reply = r,
      replied_at = coalesce(q.replied_at, now()),
      reply_edited_at = case when q.reply is null then null else now() end,
      status = case when coalesce(p_mark_answered, true) and q.status = 'active' then 'answered' else q.status end
  where id = q.id
  returning * into q;
  return private.question_json(q);
end
$$;

create function public.delete_question_reply(p_question_id uuid) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  q public.questions := private.owned_question(p_question_id);
begin
  if q.reply is null then
    return private.question_json(q);
  end if;
  update public.questions set reply = null, replied_at = null, reply_edited_at = null
  where id = q.id
  returning * into q;
  return private.question_json(q);
end
$$;

-- The questions the caller asked in the class (ids only, the room's ones), so
-- that the asker's page can tell them apart when a reply arrives.
create function public.my_questions(p_session_id uuid) returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
begin
  if not private.is_participant(p_session_id) then
    raise exception 'NOT_A_PARTICIPANT';
  end if;
  return (
    select coalesce(jsonb_agg(q.id order by q.created_at, q.id), '[]'::jsonb)
    from public.questions q
    where q.session_id = p_session_id and q.author_id = uid and q.status in ('active', 'answered'));
end
$$;

revoke all on function private.checked_reply(text) from public, anon, authenticated;
revoke all on function public.my_questions(uuid) from public, anon;
grant execute on function public.my_questions(uuid) to authenticated;
revoke all on function public.set_question_reply(uuid, text, boolean), public.delete_question_reply(uuid)
  from public, anon;
grant execute on function public.set_question_reply(uuid, text, boolean), public.delete_question_reply(uuid)
  to authenticated;
