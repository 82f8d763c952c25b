-- Brings a database of version 1 to version 2.

-- ---- Employees in the register's default order ----
-- The register lists employees by team, post and name; an index in that order gives its rows
-- without a sort and serves the team look-ups of the old one-column index.
DROP INDEX IF EXISTS ix_employees_teams;
CREATE INDEX IF NOT EXISTS ix_employees_order ON employees (id_teams, id_posts, fio);
