-- Reaction counts held back during a storm go out when their interval is
-- over. The local backend flushes them a few times a second; elsewhere the
-- database's own scheduler does it every second (pg_cron 1.5 and later take
-- seconds; an older one runs it every minute, still better than counts that
-- wait for the next toggle). Where pg_cron is missing this says so and the
-- deploy goes on, as the housekeeping job does.
do $$
begin
  if not exists (select 1 from pg_extension where extname = 'pg_cron') then
    raise notice 'pg_cron is not enabled: held reaction counts are not flushed by the database';
    return;
  end if;
  begin
    perform cron.schedule('quillora-reaction-flush', '1 seconds', 'select private.flush_reaction_broadcasts()');
  exception when others then
    perform cron.schedule('quillora-reaction-flush', '* * * * *', 'select private.flush_reaction_broadcasts()');
  end;
end
$$;
