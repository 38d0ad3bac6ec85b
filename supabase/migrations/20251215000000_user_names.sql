-- User names compare in one form on every side: NFC, then lower case by Unicode's full,
-- locale-independent mapping (JavaScript's toLowerCase, which the page uses to build the
-- address), then NFC again. ICU's root collation gives that mapping whatever the database's own
-- locale is.
create or replace function public.fold_user_name(name text) returns text
language sql immutable strict parallel safe set search_path = '' as $$
  select normalize(lower(normalize(name, NFC) collate "und-x-icu"), NFC)
$$;

-- The name is bound in NFC, its letter case kept; it must fold to the address's local part.
create or replace function public.bind_username() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  local_part text := split_part(public.fold_user_name(new.email), '@', 1);
  requested text := normalize(nullif(new.raw_user_meta_data ->> 'username', ''), NFC);
begin
  if requested is not null and public.fold_user_name(requested) <> local_part then
    raise exception 'The user name must match the e-mail address''s local part'
      using errcode = '23514';
  end if;
  insert into public.profiles (id, username) values (new.id, coalesce(requested, local_part));
  return new;
end
$$;

-- One account per folded name, whatever form of the address reached the auth service.
create unique index if not exists profiles_folded_username
  on public.profiles (public.fold_user_name(username));

create or replace function public.current_username() returns text
language sql stable security definer set search_path = '' as $$
  select normalize(username, NFC) from public.profiles where id = auth.uid()
$$;

drop policy if exists "songs: public rows and one's own" on public.songs;
create policy "songs: public rows and one's own" on public.songs
  for select to authenticated
  using (is_private = false or normalize(uploaded_by, NFC) = (select public.current_username()));

drop policy if exists "songs: rows in one's own name" on public.songs;
create policy "songs: rows in one's own name" on public.songs
  for insert to authenticated
  with check (normalize(uploaded_by, NFC) = (select public.current_username()));
