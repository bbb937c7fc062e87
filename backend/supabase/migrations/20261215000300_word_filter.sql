-- The word filter: lists of words that hold a question back for the teacher.
--
-- Text and entries are compared in one folded form: compatibility forms
-- unfolded (full-width letters, ligatures), lower case, accents and Arabic
-- vowel marks dropped, ß as ss. Plain SQL built-ins only, so it runs the
-- same on a hosted project without extensions.
--
-- Scripts that separate words (Latin, Cyrillic, Arabic, Korean…) match whole
-- words, so "class", "assessment", "Scunthorpe" and "analysis" pass a list
-- that holds their pieces; an entry of several words matches those words in
-- a row. Entries in scripts that write words without spaces (Chinese,
-- Japanese, Thai…) and emoji match anywhere in the text.
--
-- The shipped lists are in private.filter_list_words (a generated migration
-- fills them); private.filter_terms is what matching reads, rebuilt from them.
-- A teacher's own words are kept per account for all their classes.

create function private.fold_text(p_text text) returns text
language plpgsql immutable set search_path = '' as $$
declare
  v text := lower(normalize(coalesce(p_text, ''), NFKD));
begin
  v := regexp_replace(v, '[\u0300-\u036F\u064B-\u065F\u0670]', '', 'g');
  return normalize(replace(v, 'ß', 'ss'), NFKC);
end
$$;

-- What ends a word: ASCII and Latin-1 punctuation and symbols, general and
-- CJK punctuation, full-width punctuation, Arabic and Devanagari punctuation.
create function private.word_separators() returns text
language plpgsql immutable set search_path = '' as $$
begin
  return '[\u0001-\u002F\u003A-\u0040\u005B-\u0060\u007B-\u00BF\u00D7\u00F7\u2000-\u206F\u2E00-\u2E7F'
      || '\u3000-\u303F\uFE10-\uFE1F\uFE30-\uFE4F\uFF01-\uFF0F\uFF1A-\uFF20\uFF3B-\uFF40\uFF5B-\uFF65'
      || '\u060C\u061B\u061F\u066A-\u066D\u06D4\u0964\u0965]+';
end
$$;

-- Scripts written without spaces between words, and emoji.
create function private.unspaced_script() returns text
language plpgsql immutable set search_path = '' as $$
begin
  return '[\u0E00-\u0EFF\u1000-\u109F\u1780-\u17FF\u2600-\u27BF\u2E80-\u2FFF\u3040-\u30FF\u3100-\u31FF'
      || '\u3400-\u4DBF\u4E00-\u9FFF\uF900-\uFAFF\uFF66-\uFF9F\U0001F000-\U0001FAFF\U00020000-\U0002FFFF]';
end
$$;

create function private.word_tokens(p_folded text) returns text[]
language plpgsql immutable set search_path = '' as $$
begin
  return array_remove(regexp_split_to_array(p_folded, private.word_separators()), '');
end
$$;

-- How an entry is matched: its folded term and kind ('word', 'phrase' or
-- 'substring'), and the first word of a phrase or first character of a
-- substring, which narrow the search. No row for an entry with nothing
-- to match.
create function private.filter_term(p_entry text, out term text, out kind text, out first_token text)
returns setof record
language plpgsql immutable set search_path = '' as $$
declare
  folded text := private.fold_text(p_entry);
  tokens text[];
begin
  if folded ~ private.unspaced_script() then
    term := regexp_replace(folded, private.word_separators(), '', 'g');
    kind := 'substring';
    first_token := left(term, 1);
    return next;
    return;
  end if;
  tokens := private.word_tokens(folded);
  if cardinality(tokens) = 0 then
    return;
  end if;
  term := array_to_string(tokens, ' ');
  kind := case when cardinality(tokens) = 1 then 'word' else 'phrase' end;
  first_token := tokens[1];
  return next;
end
$$;

create table private.filter_list_words (
  lang text not null,
  entry text not null,
  primary key (lang, entry)
);

create table private.filter_terms (
  term text primary key,
  kind text not null check (kind in ('word', 'phrase', 'substring')),
  first_token text
);
create index filter_terms_first_idx on private.filter_terms (kind, first_token);

create table private.teacher_filter_words (
  owner_id uuid not null references auth.users (id) on delete cascade,
  entry text not null,
  term text not null,
  kind text not null check (kind in ('word', 'phrase', 'substring')),
  created_at timestamptz not null default now(),
  primary key (owner_id, term)
);

create function private.refresh_filter_terms() returns void
language plpgsql security definer set search_path = '' as $$
begin
  delete from private.filter_terms;
  insert into private.filter_terms (term, kind, first_token)
  select distinct on (t.term) t.term, t.kind, t.first_token
  from private.filter_list_words w, private.filter_term(w.entry) t
  order by t.term, t.kind;
  -- Without statistics the planner reads every term instead of the index.
  analyze private.filter_terms;
end
$$;

-- Whether the text holds a word of the shipped lists or of the teacher's own.
create function private.has_filtered_word(p_text text, p_owner uuid) returns boolean
language plpgsql stable security definer set search_path = '' as $$
declare
  folded text := private.fold_text(p_text);
  tokens text[] := private.word_tokens(folded);
  joined text := ' ' || array_to_string(tokens, ' ') || ' ';
  compact text;
begin
  if exists (select 1 from private.filter_terms t where t.term = any (tokens)) then
    return true;
  end if;
  if cardinality(tokens) > 1 and exists (
      select 1 from private.filter_terms t
      where t.kind = 'phrase' and t.first_token = any (tokens) and strpos(joined, ' ' || t.term || ' ') > 0) then
    return true;
  end if;
  if folded ~ private.unspaced_script() then
    compact := regexp_replace(folded, private.word_separators(), '', 'g');
    if exists (select 1 from private.filter_terms t
               where t.kind = 'substring' and t.first_token = any (regexp_split_to_array(compact, ''))
                 and strpos(compact, t.term) > 0) then
      return true;
    end if;
  end if;
  return p_owner is not null and exists (
    select 1 from private.teacher_filter_words w
    where w.owner_id = p_owner
      and case w.kind
            when 'word' then w.term = any (tokens)
            when 'phrase' then strpos(joined, ' ' || w.term || ' ') > 0
            else strpos(coalesce(compact, regexp_replace(folded, private.word_separators(), '', 'g')), w.term) > 0
          end);
end
$$;

revoke all on private.filter_list_words, private.filter_terms, private.teacher_filter_words
  from public, anon, authenticated;
revoke all on function private.fold_text(text), private.word_separators(), private.unspaced_script(),
  private.word_tokens(text), private.filter_term(text), private.refresh_filter_terms(),
  private.has_filtered_word(text, uuid)
  from public, anon, authenticated;
