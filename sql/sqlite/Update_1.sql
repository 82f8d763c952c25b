-- Kadrix: brings a SQLite database of version 1 to version 2.

-- ==== Employees refer to existing teams, categories, posts and statuses ====
-- Deleting a team or a dictionary entry that employees still use is refused by the database.
-- Employees of a team or entry that is gone get it back under a name that says so, so that no
-- employee is lost or hidden and every one can be saved again: a missing key above 0 is made
-- again with that key; team, category and post 0 (or below) become one new entry each
-- ("Без бригады", ...); status 0 (or below) means no status and becomes empty.
-- SQLite adds a constraint only to a table made anew: employees is rebuilt in one statement
-- (one transaction), so that a failure leaves the old table as it was. Its indexes are made
-- again with it; a section that adds an index to employees goes after this one.
INSERT INTO teams (id, owner_id, name, notes)
  SELECT d.id, 0, 'Бригада ' || d.id || ' (восстановлена)', 'Запись создана при обновлении базы данных до версии 2: на нее ссылались записи работников.'
  FROM (SELECT DISTINCT id_teams AS id FROM employees WHERE id_teams > 0) d
  WHERE NOT EXISTS (SELECT 1 FROM teams x WHERE x.id = d.id);
INSERT INTO teams (id, owner_id, name, notes)
  SELECT COALESCE((SELECT Max(id) FROM teams), 0) + 1, 0, 'Без бригады', 'Запись создана при обновлении базы данных до версии 2: на нее ссылались записи работников.'
  WHERE EXISTS (SELECT 1 FROM employees e WHERE e.id_teams <= 0
                  AND NOT EXISTS (SELECT 1 FROM teams x WHERE x.id = e.id_teams));
UPDATE employees SET id_teams = (SELECT Max(id) FROM teams)
  WHERE id_teams <= 0 AND NOT EXISTS (SELECT 1 FROM teams x WHERE x.id = employees.id_teams);
INSERT INTO categories (id, name, visible, notes, cell_color, font_color, font_style)
  SELECT d.id, 'Категория ' || d.id || ' (восстановлена)', 1, 'Запись создана при обновлении базы данных до версии 2: на нее ссылались записи работников.', -1, -1, -1
  FROM (SELECT DISTINCT id_categories AS id FROM employees WHERE id_categories > 0) d
  WHERE NOT EXISTS (SELECT 1 FROM categories x WHERE x.id = d.id);
INSERT INTO categories (id, name, visible, notes, cell_color, font_color, font_style)
  SELECT COALESCE((SELECT Max(id) FROM categories), 0) + 1, 'Без категории', 1, 'Запись создана при обновлении базы данных до версии 2: на нее ссылались записи работников.', -1, -1, -1
  WHERE EXISTS (SELECT 1 FROM employees e WHERE e.id_categories <= 0
                  AND NOT EXISTS (SELECT 1 FROM categories x WHERE x.id = e.id_categories));
UPDATE employees SET id_categories = (SELECT Max(id) FROM categories)
  WHERE id_categories <= 0 AND NOT EXISTS (SELECT 1 FROM categories x WHERE x.id = employees.id_categories);
INSERT INTO posts (id, name, notes)
  SELECT d.id, 'Должность ' || d.id || ' (восстановлена)', 'Запись создана при обновлении базы данных до версии 2: на нее ссылались записи работников.'
  FROM (SELECT DISTINCT id_posts AS id FROM employees WHERE id_posts > 0) d
  WHERE NOT EXISTS (SELECT 1 FROM posts x WHERE x.id = d.id);
INSERT INTO posts (id, name, notes)
  SELECT COALESCE((SELECT Max(id) FROM posts), 0) + 1, 'Без должности', 'Запись создана при обновлении базы данных до версии 2: на нее ссылались записи работников.'
  WHERE EXISTS (SELECT 1 FROM employees e WHERE e.id_posts <= 0
                  AND NOT EXISTS (SELECT 1 FROM posts x WHERE x.id = e.id_posts));
UPDATE employees SET id_posts = (SELECT Max(id) FROM posts)
  WHERE id_posts <= 0 AND NOT EXISTS (SELECT 1 FROM posts x WHERE x.id = employees.id_posts);
INSERT INTO states (id, name, notes, cell_color, font_color, font_style)
  SELECT d.id, 'Статус ' || d.id || ' (восстановлен)', 'Запись создана при обновлении базы данных до версии 2: на нее ссылались записи работников.', -1, -1, -1
  FROM (SELECT DISTINCT id_states AS id FROM employees WHERE id_states > 0) d
  WHERE NOT EXISTS (SELECT 1 FROM states x WHERE x.id = d.id);
UPDATE employees SET id_states = NULL WHERE id_states <= 0;
DELIMITER //
BEGIN;
CREATE TABLE employees_v2 (
  id INT NOT NULL,
  id_teams INT NOT NULL,
  fio VARCHAR(128) NOT NULL,
  birthday DATE NOT NULL,
  citizens VARCHAR(32),
  id_categories INT NOT NULL,
  id_posts INT NOT NULL,
  doc_type VARCHAR(32),
  doc_number VARCHAR(32),
  doc_date DATE,
  doc_issued VARCHAR(128),
  phone_1 VARCHAR(16),
  phone_2 VARCHAR(16),
  address_docs VARCHAR(128),
  address_fact VARCHAR(128),
  id_states INT,
  date_incoming DATE,
  channel VARCHAR(32),
  date_header DATE,
  attestation DATE,
  cross_avg VARCHAR(16),
  cross_max VARCHAR(16),
  leaving VARCHAR(128),
  comments_hrm VARCHAR(255),
  reserve_recs VARCHAR(255),
  clothings VARCHAR(32),
  notes VARCHAR(255),
  created TIMESTAMP,
  id_creator INT,
  changed TIMESTAMP,
  id_changer INT,
  CONSTRAINT pk_employees PRIMARY KEY (id),
  CONSTRAINT fk_employees_teams FOREIGN KEY (id_teams) REFERENCES teams (id),
  CONSTRAINT fk_employees_categories FOREIGN KEY (id_categories) REFERENCES categories (id),
  CONSTRAINT fk_employees_posts FOREIGN KEY (id_posts) REFERENCES posts (id),
  CONSTRAINT fk_employees_states FOREIGN KEY (id_states) REFERENCES states (id)
);
INSERT INTO employees_v2 (
    id, id_teams, fio, birthday, citizens, id_categories,
    id_posts, doc_type, doc_number, doc_date, doc_issued, phone_1,
    phone_2, address_docs, address_fact, id_states, date_incoming, channel,
    date_header, attestation, cross_avg, cross_max, leaving, comments_hrm,
    reserve_recs, clothings, notes, created, id_creator, changed,
    id_changer)
  SELECT
    id, id_teams, fio, birthday, citizens, id_categories,
    id_posts, doc_type, doc_number, doc_date, doc_issued, phone_1,
    phone_2, address_docs, address_fact, id_states, date_incoming, channel,
    date_header, attestation, cross_avg, cross_max, leaving, comments_hrm,
    reserve_recs, clothings, notes, created, id_creator, changed,
    id_changer
  FROM employees;
DROP TABLE employees;
ALTER TABLE employees_v2 RENAME TO employees;
CREATE INDEX ix_employees_teams ON employees (id_teams);
CREATE INDEX ix_employees_fio ON employees (fio);
COMMIT//
DELIMITER ;

-- ---- Employees in the register's default order ----
-- The register lists employees by team, post and name; an index in that order gives its rows
-- without a sort and serves the team look-ups of the old one-column index.
DROP INDEX IF EXISTS ix_employees_teams;
CREATE INDEX IF NOT EXISTS ix_employees_order ON employees (id_teams, id_posts, fio);
