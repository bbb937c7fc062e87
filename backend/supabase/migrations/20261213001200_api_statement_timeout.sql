-- Work done for an API caller ends after a few seconds. Every call the apps
-- make takes milliseconds; a request built to be slow would otherwise hold a
-- database connection for as long as it likes.
alter role anon set statement_timeout = '3s';
alter role authenticated set statement_timeout = '3s';
