-- What a question shows once the characters that show nothing are set aside,
-- and the characters that would turn the text around it.
--
-- Invisible: spaces of every width, controls, zero-width and joining
-- characters, soft hyphens, fillers, variation selectors and tags. A question
-- made only of them would be a blank line on the projected card.
--
-- Direction controls (embeddings, overrides and isolates, U+202A-U+202E and
-- U+2066-U+2069) are refused rather than stored: an unclosed override in one
-- question mirrors whatever follows it on a line, on every screen and in the
-- report, and no question needs them; the plain marks (U+200E, U+200F,
-- U+061C) that mixed-script text does use cannot reverse anything and stay.

create function private.invisible_class() returns text
language plpgsql immutable set search_path = '' as $$
begin
  return '[\u0001-\u0020\u007F-\u00A0\u00AD\u034F\u061C\u115F\u1160\u1680\u17B4\u17B5\u180B-\u180F'
      || '\u2000-\u200F\u2028-\u202F\u205F-\u206F\u2800\u3000\u3164\uFE00-\uFE0F\uFEFF\uFFA0\uFFF0-\uFFF8'
      || '\U0001D173-\U0001D17A\U000E0000-\U000E0FFF]';
end
$$;

-- The text without invisible characters at either end.
create function private.trim_invisible(p_text text) returns text
language plpgsql immutable set search_path = '' as $$
declare
  c text := private.invisible_class();
begin
  return regexp_replace(p_text, '^' || c || '+|' || c || '+$', '', 'g');
end
$$;

-- How many characters of the text can be seen.
create function private.visible_length(p_text text) returns integer
language plpgsql immutable set search_path = '' as $$
begin
  return char_length(regexp_replace(coalesce(p_text, ''), private.invisible_class(), '', 'g'));
end
$$;

create function private.has_direction_controls(p_text text) returns boolean
language plpgsql immutable set search_path = '' as $$
begin
  return coalesce(p_text, '') ~ '[\u202A-\u202E\u2066-\u2069]';
end
$$;

revoke all on function private.invisible_class(), private.trim_invisible(text), private.visible_length(text),
  private.has_direction_controls(text) from public, anon, authenticated;
