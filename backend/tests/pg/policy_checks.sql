-- Checks of the hosted policies. Each failed expectation raises, and psql stops with an error.
\set ON_ERROR_STOP on

-- Takes on the API role and claims of a signed-in user (by the address's local part), or of
-- anon for null. Call it as the superuser; set_config('role', 'postgres', true) goes back.
create function pg_temp.act_as(who text) returns void language plpgsql as $$
declare
  sub uuid;
begin
  if who is null then
    perform set_config('request.jwt.claims', '{"role":"anon"}', true);
    perform set_config('role', 'anon', true);
  else
    select id into strict sub from auth.users where email = lower(who) || '@users.tavro.local';
    perform set_config('request.jwt.claims',
      json_build_object('sub', sub, 'role', 'authenticated')::text, true);
    perform set_config('role', 'authenticated', true);
  end if;
end $$;

-- Sign-ups as the auth service performs them.
insert into auth.users (email, raw_user_meta_data) values
  ('anna, béla@users.tavro.local', '{"username":"Anna, Béla"}'),
  ('dr.who@users.tavro.local', '{"username":"dr.who"}'),
  ('kis (pista)@users.tavro.local', '{"username":"Kis (Pista)"}'),
  ('kis@users.tavro.local', '{}'),
  ('say "hi"@users.tavro.local', '{"username":"Say \"hi\""}'),
  ('back\slash@users.tavro.local', '{"username":"back\\slash"}'),
  ('ödön ütő@users.tavro.local', '{"username":"Ödön Ütő"}');

do $$ begin
  if (select username from public.profiles p join auth.users u on u.id = p.id where u.email = 'kis@users.tavro.local') <> 'kis' then
    raise exception 'an account without metadata must be named by its local part';
  end if;
  begin
    insert into auth.users (email, raw_user_meta_data) values ('eve@users.tavro.local', '{"username":"dr.who"}');
    raise exception 'a sign-up claiming another account''s name was accepted';
  exception when check_violation then null;
  end;
end $$;

-- Each user adds one public and one private row.
do $$
declare
  u record;
begin
  for u in select p.username, u2.email from public.profiles p join auth.users u2 on u2.id = p.id loop
    perform pg_temp.act_as(split_part(u.email, '@', 1));
    insert into public.songs (title, uploaded_by, file_url, is_private)
      values (u.username || ' public', u.username, 'f', false), (u.username || ' private', u.username, 'f', true);
    perform set_config('role', 'postgres', true);
  end loop;
end $$;

-- What each user sees with the page's filter, and with no filter at all.
do $$
declare
  u record;
  foreign_private int;
  own_private int;
  public_rows int;
begin
  for u in select p.username, u2.email from public.profiles p join auth.users u2 on u2.id = p.id loop
    perform pg_temp.act_as(split_part(u.email, '@', 1));
    select count(*) filter (where is_private and uploaded_by <> u.username),
           count(*) filter (where is_private and uploaded_by = u.username),
           count(*) filter (where not is_private)
      into foreign_private, own_private, public_rows from public.songs;
    perform set_config('role', 'postgres', true);
    if foreign_private <> 0 or own_private <> 1 or public_rows <> 7 then
      raise exception '% sees % foreign private, % own private, % public rows',
        u.username, foreign_private, own_private, public_rows;
    end if;
  end loop;
end $$;

-- Refusals: a row in another name, an id of one's own choosing, anything without a session.
do $$ begin
  perform pg_temp.act_as('kis');
  begin
    insert into public.songs (title, uploaded_by, file_url) values ('forged', 'Kis (Pista)', 'f');
    raise exception 'a row in another user''s name was accepted';
  exception when insufficient_privilege then null;
  end;
  begin
    insert into public.songs (title, uploaded_by, file_url) values ('forged', 'KIS', 'f');
    raise exception 'a row in a differently cased name was accepted';
  exception when insufficient_privilege then null;
  end;
  begin
    insert into public.songs (id, title, uploaded_by, file_url) values (999, 'x', 'kis', 'f');
    raise exception 'a client-chosen id was accepted';
  exception when insufficient_privilege or generated_always then null;
  end;
  begin
    update public.songs set is_private = false;
    raise exception 'an update was allowed';
  exception when insufficient_privilege then null;
  end;
  perform set_config('role', 'postgres', true);

  perform pg_temp.act_as(null);
  begin
    perform count(*) from public.songs;
    raise exception 'a reader without a session was let in';
  exception when insufficient_privilege then null;
  end;
  perform set_config('role', 'postgres', true);
end $$;

-- Storage: signed-in users add objects to the bucket; nobody else, and nothing is replaced.
do $$
declare
  changed int;
begin
  if not (select public from storage.buckets where id = 'Zarvik-music') then
    raise exception 'the bucket is not public';
  end if;
  perform pg_temp.act_as('dr.who');
  insert into storage.objects (bucket_id, name) values ('Zarvik-music', 'audio/1_a_dal.mp3');
  begin
    insert into storage.objects (bucket_id, name) values ('other', 'x');
    raise exception 'an upload outside the bucket was accepted';
  exception when insufficient_privilege or foreign_key_violation then null;
  end;
  update storage.objects set metadata = '{}' where name = 'audio/1_a_dal.mp3';
  get diagnostics changed = row_count;
  if changed <> 0 then raise exception 'an object was replaced'; end if;
  perform set_config('role', 'postgres', true);

  perform pg_temp.act_as(null);
  begin
    insert into storage.objects (bucket_id, name) values ('Zarvik-music', 'audio/anon.mp3');
    raise exception 'an upload without a session was accepted';
  exception when insufficient_privilege then null;
  end;
  perform set_config('role', 'postgres', true);
end $$;

\echo 'hosted policies: all checks passed'
