-- Classes past their expiry are closed (their channel hears session_closed)
-- and classes past their retention are purged once a minute by the database's
-- own scheduler, pg_cron, where the platform offers it. Otherwise only a new
-- class would trigger the upkeep. The local backend runs the same upkeep on a
-- timer of its own, so this does nothing where the scheduler is missing or
-- cannot be enabled: it says why in a notice and the deploy goes on.
do $$
begin
  if not exists (select 1 from pg_extension where extname = 'pg_cron') then
    if not exists (select 1 from pg_available_extensions where name = 'pg_cron') then
      raise notice 'pg_cron is not available: housekeeping is not scheduled';
      return;
    end if;
    begin
      create extension pg_cron with schema pg_catalog;
    exception when others then
      raise notice 'pg_cron could not be enabled (%): housekeeping is not scheduled', sqlerrm;
      return;
    end;
  end if;
  -- A job of that name is replaced, so running this again changes nothing.
  perform cron.schedule('quillora-housekeeping', '* * * * *', 'select private.housekeeping()');
end
$$;
