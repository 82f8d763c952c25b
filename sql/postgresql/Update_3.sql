-- Kadrix: brings a PostgreSQL database of version 3 to version 4.

-- ============================================================================================
-- Logins are unique
-- Sign-in looks a login up exactly as typed, so two accounts with one login cannot be told
-- apart. A database that lost its unique index may hold such pairs: the account with the
-- smallest id keeps the login, every other one gets "~<id>" appended (cut to fit 32
-- characters) and keeps its old login in its notes, so that the administrator sees whom to
-- tell; then the index is made again.
-- ============================================================================================
UPDATE users SET
  notes = substr('Логин до обновления БД: ' || login
                 || CASE WHEN notes IS NULL OR notes = '' THEN '' ELSE '; ' || notes END, 1, 255),
  login = substr(login, 1, 32 - length('~' || id)) || '~' || id
  WHERE EXISTS (SELECT 1 FROM users other WHERE other.login = users.login AND other.id < users.id);
CREATE UNIQUE INDEX IF NOT EXISTS ix_users_login ON users (login);
-- end of: Logins are unique
