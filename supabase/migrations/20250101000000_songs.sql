-- Tavro's hosted project: user names bound at sign-up, the songs catalogue with its row rules,
-- and the public bucket for audio and covers.

-- The user name the row rules compare with. It is fixed when the account is created, from the
-- sign-up metadata's "username" (which must name the same account as the address) or else the
-- address's local part. user_metadata stays editable by the client, so it is never consulted.
create table if not exists public.profiles (
  id uuid primary key references auth.users (id) on delete cascade,
  username text not null unique
);
alter table public.profiles enable row level security;
revoke all on public.profiles from anon, authenticated;

create or replace function public.bind_username() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  local_part text := split_part(lower(new.email), '@', 1);
  requested text := nullif(new.raw_user_meta_data ->> 'username', '');
begin
  if requested is not null and lower(requested) <> local_part then
    raise exception 'The user name must match the e-mail address''s local part'
      using errcode = '23514';
  end if;
  insert into public.profiles (id, username) values (new.id, coalesce(requested, local_part));
  return new;
end
$$;

drop trigger if exists bind_username on auth.users;
create trigger bind_username after insert on auth.users
  for each row execute function public.bind_username();

create or replace function public.current_username() returns text
language sql stable security definer set search_path = '' as $$
  select username from public.profiles where id = auth.uid()
$$;
revoke all on function public.current_username() from public;
grant execute on function public.current_username() to authenticated;

create table if not exists public.songs (
  id bigint generated always as identity primary key,
  title text not null,
  artist text not null default '',
  uploaded_by text not null,
  file_url text not null,
  cover_url text not null default '',
  is_private boolean not null default false,
  created_at timestamptz not null default now()
);
create index if not exists songs_created_at on public.songs (created_at, id);
create index if not exists songs_uploaded_by on public.songs (uploaded_by);

alter table public.songs enable row level security;
revoke all on public.songs from anon, authenticated;
grant select on public.songs to authenticated;
-- id and created_at are the database's to set.
grant insert (title, artist, uploaded_by, file_url, cover_url, is_private) on public.songs to authenticated;

drop policy if exists "songs: public rows and one's own" on public.songs;
create policy "songs: public rows and one's own" on public.songs
  for select to authenticated
  using (is_private = false or uploaded_by = (select public.current_username()));

drop policy if exists "songs: rows in one's own name" on public.songs;
create policy "songs: rows in one's own name" on public.songs
  for insert to authenticated
  with check (uploaded_by = (select public.current_username()));

-- Public bucket: anyone reads by URL; signed-in users add objects; nothing is replaced or removed
-- (no update or delete policy, so an upsert cannot overwrite).
insert into storage.buckets (id, name, public)
values ('Zarvik-music', 'Zarvik-music', true)
on conflict (id) do update set public = true;

drop policy if exists "Zarvik-music: signed-in users upload" on storage.objects;
create policy "Zarvik-music: signed-in users upload" on storage.objects
  for insert to authenticated
  with check (bucket_id = 'Zarvik-music');
