-- Reading questions or classes costs what the caller's own classes hold.
-- The policies used to call a membership check for every row of the table,
-- so an unfiltered read or a count made the database visit every class's
-- questions. Now the caller's class ids are looked up once per statement and
-- the class index finds their rows.

create function private.owned_class_ids() returns uuid[]
language plpgsql stable security definer set search_path = '' as $$
begin
  return coalesce((select array_agg(s.id) from public.sessions s where s.owner_id = auth.uid()), '{}');
end
$$;

create function private.joined_class_ids() returns uuid[]
language plpgsql stable security definer set search_path = '' as $$
begin
  return coalesce((select array_agg(p.session_id) from public.participants p where p.user_id = auth.uid()), '{}');
end
$$;

revoke all on function private.owned_class_ids(), private.joined_class_ids() from public, anon, authenticated;
grant execute on function private.owned_class_ids(), private.joined_class_ids() to authenticated;

-- "(select ...)" makes each list a value computed once, not a call per row.
drop policy sessions_select_participant on public.sessions;
create policy sessions_select_participant on public.sessions
  for select to authenticated
  using (id = any ((select private.joined_class_ids())::uuid[]) and private.is_retained(status, closed_at));

drop policy questions_select_owner on public.questions;
create policy questions_select_owner on public.questions
  for select to authenticated
  using (session_id = any ((select private.owned_class_ids())::uuid[]));

drop policy questions_select_participant on public.questions;
create policy questions_select_participant on public.questions
  for select to authenticated
  using (status <> 'hidden' and session_id = any ((select private.joined_class_ids())::uuid[]));

drop policy questions_update_owner on public.questions;
create policy questions_update_owner on public.questions
  for update to authenticated
  using (session_id = any ((select private.owned_class_ids())::uuid[]))
  with check (session_id = any ((select private.owned_class_ids())::uuid[]));
