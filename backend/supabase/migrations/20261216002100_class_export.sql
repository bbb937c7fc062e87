-- Everything the class spreadsheet holds, in one read for its owner: every
-- question with its reaction counts, and every poll in full as its owner sees it
-- (a quiz's counts and correct options, open-text answers). Poll rows
-- go out whole, so columns that later poll kinds add reach the export as they
-- are. Another teacher's class is refused, not returned empty.
create function public.get_class_export(p_session_id uuid) returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  uid uuid := private.require_user();
  s public.sessions;
begin
  select * into s from public.sessions where id = p_session_id;
  if not found or not private.is_retained(s.status, s.closed_at) then
    raise exception 'SESSION_NOT_FOUND';
  end if;
  if s.owner_id is distinct from uid then
    raise exception 'FORBIDDEN';
  end if;
  return jsonb_build_object(
    'session', jsonb_build_object('id', s.id, 'code', s.code, 'title', s.title, 'status', s.status,
      'created_at', s.created_at, 'closed_at', s.closed_at),
    'questions', (
      select coalesce(jsonb_agg(private.question_json(q) || jsonb_build_object('reactions', coalesce(r.counts, '{}'::jsonb))
        order by q.created_at, q.id), '[]'::jsonb)
      from public.questions q
      left join lateral (
        select jsonb_object_agg(x.reaction, x.n) as counts
        from (select qr.reaction, count(*)::int as n from public.question_reactions qr
              where qr.question_id = q.id group by qr.reaction) x
      ) r on true
      where q.session_id = s.id),
    'polls', (
      select coalesce(jsonb_agg((to_jsonb(p) - 'session_id') || private.poll_json_as(p.id, true)
        order by p.created_at, p.id), '[]'::jsonb)
      from public.polls p
      where p.session_id = s.id));
end
$$;

revoke all on function public.get_class_export(uuid) from public, anon;
grant execute on function public.get_class_export(uuid) to authenticated;
