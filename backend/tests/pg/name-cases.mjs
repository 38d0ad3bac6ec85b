// Prints the SQL that signs the name table up on the hosted schema as the page would, and checks
// each name's binding and that its other form is the same account.
import { NAME_CASES } from '../support/names.mjs';

const lit = (s) => `'${s.replace(/'/g, "''")}'`;
const address = (name) => `${name.trim().normalize('NFC').toLowerCase().normalize('NFC')}@users.tavro.local`;
// An older page's address: lower-cased, but in the form the user typed.
const rawAddress = (name) => `${name.trim().toLowerCase()}@users.tavro.local`;

const out = ['\\set ON_ERROR_STOP on'];
for (const [name, other] of NAME_CASES) {
  const bound = name.trim().normalize('NFC');
  out.push(`do $$ begin
  insert into auth.users (email, raw_user_meta_data)
    values (${lit(address(name))}, json_build_object('username', ${lit(bound)})::jsonb);
  if (select p.username from public.profiles p join auth.users u on u.id = p.id
      where u.email = ${lit(address(name))}) <> ${lit(bound)} then
    raise exception 'name % is not bound in NFC', ${lit(name)};
  end if;
  if ${lit(address(other))} <> ${lit(address(name))} then
    raise exception 'the page gives % and % different addresses', ${lit(name)}, ${lit(other)};
  end if;
  -- The other form, as an older page sent it: the same account, so refused as a new one.
  begin
    insert into auth.users (email, raw_user_meta_data)
      values (${lit(rawAddress(other))}, json_build_object('username', ${lit(other.trim())})::jsonb);
    raise exception 'a second account for % was created as %', ${lit(name)}, ${lit(other)};
  exception when unique_violation then null;
  end;
  -- Rows in the bound name, and in the form an older page would send, are the user's own.
  perform set_config('request.jwt.claims', json_build_object('sub',
    (select id from auth.users where email = ${lit(address(name))}), 'role', 'authenticated')::text, true);
  perform set_config('role', 'authenticated', true);
  insert into public.songs (title, uploaded_by, file_url, is_private)
    values ('own', ${lit(bound)}, 'f', true), ('own typed', ${lit(name.trim().normalize('NFD'))}, 'f', true);
  if (select count(*) from public.songs where title in ('own', 'own typed')) <> 2 then
    raise exception 'the private rows of % are not visible to them', ${lit(name)};
  end if;
  perform set_config('role', 'postgres', true);
  delete from public.songs where title in ('own', 'own typed');
end $$;`);
}
console.log(out.join('\n'));
