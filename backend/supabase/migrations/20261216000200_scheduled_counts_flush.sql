-- The class's batched counts go out from the database's own scheduler every
-- second (pg_cron 1.5 and later take seconds; an older one runs it every
-- minute, and a class then sees counts when text changes or it reloads). The
-- reaction flush it replaces has nothing left to send. Where pg_cron is
-- missing this says so and the deploy goes on; the local backend runs the
-- flush on a timer of its own.
do $$
begin
  if not exists (select 1 from pg_extension where extname = 'pg_cron') then
    raise notice 'pg_cron is not enabled: batched counts are not flushed by the database';
    return;
  end if;
  if exists (select 1 from cron.job where jobname = 'quillora-reaction-flush') then
    perform cron.unschedule('quillora-reaction-flush');
  end if;
  begin
    perform cron.schedule('quillora-counts-flush', '1 seconds', 'select private.flush_counts()');
  exception when others then
    perform cron.schedule('quillora-counts-flush', '* * * * *', 'select private.flush_counts()');
  end;
end
$$;
