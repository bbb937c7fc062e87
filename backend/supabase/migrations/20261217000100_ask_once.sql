-- A question is stored once however often its request arrives. A phone that
-- lost the answer (the network dropped while the question was on its way)
-- sends it again with the same request id, made on the phone, and gets the
-- question it already made, neither a second row nor a refusal as its own
-- duplicate. Callers without an id are served as before.

create table private.question_requests (
  author_id uuid not null references auth.users (id) on delete cascade,
  request_id uuid not null,
  question_id uuid not null references public.questions (id) on delete cascade,
  primary key (author_id, request_id)
);
create index question_requests_question_idx on private.question_requests (question_id);

-- The checks and the insert stay as they are, under a private name; the
-- public procedure puts the request id around them.
alter function public.ask_question(uuid, text) set schema private;
alter function private.ask_question(uuid, text) rename to ask_new_question;
revoke all on function private.ask_new_question(uuid, text) from public, anon, authenticated;

create function public.ask_question(p_session_id uuid, p_body text, p_request_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  q public.questions;
  v_made jsonb;
begin
  if p_request_id is null then
    return private.ask_new_question(p_session_id, p_body);
  end if;
  -- A repeat that arrives while the first is still being stored waits for it.
  perform pg_advisory_xact_lock(hashtextextended('ask:' || uid::text || ':' || p_request_id::text, 0));
  select qq.* into q
  from private.question_requests r join public.questions qq on qq.id = r.question_id
  where r.author_id = uid and r.request_id = p_request_id and qq.session_id = p_session_id;
  if found then
    return private.question_json(q);
  end if;
  v_made := private.ask_new_question(p_session_id, p_body);
  insert into private.question_requests (author_id, request_id, question_id)
  values (uid, p_request_id, (v_made ->> 'id')::uuid)
  on conflict (author_id, request_id) do nothing;
  return v_made;
end
$$;

revoke all on function public.ask_question(uuid, text, uuid) from public, anon;
grant execute on function public.ask_question(uuid, text, uuid) to authenticated;
