-- Platforms may grant new functions and tables to the API roles by default;
-- the internals stay closed whatever those defaults are. Policies call only
-- the membership helpers.

revoke all on all tables in schema private from public, anon, authenticated;
revoke all on all functions in schema private from public, anon, authenticated;
grant execute on function private.is_session_owner(uuid), private.is_participant(uuid),
  private.is_retained(text, timestamptz), private.can_receive(text) to authenticated;
