-- Kadrix: a new personnel database on SQLite.
-- Keys are assigned by the program, so no key column is a rowid alias (INT, not INTEGER:
-- an INTEGER PRIMARY KEY would number a row with a missing key by itself).
-- Booleans are BOOLEAN columns holding the integers 0 and 1. Dates are ISO text 'yyyy-mm-dd',
-- date-times 'yyyy-mm-dd hh:mm:ss', so that comparisons with date literals follow the calendar.

CREATE TABLE IF NOT EXISTS version (
  version INT NOT NULL,
  CONSTRAINT pk_version_key PRIMARY KEY (version)
);

CREATE TABLE users (
  id INT NOT NULL,
  login VARCHAR(32) NOT NULL,
  type INT NOT NULL,
  name VARCHAR(64) NOT NULL,
  pswd VARCHAR(255),
  deleted BOOLEAN NOT NULL DEFAULT 0,
  notes VARCHAR(255),
  CONSTRAINT pk_users PRIMARY KEY (id),
  CONSTRAINT ck_users_deleted CHECK (deleted IN (0, 1))
);
-- Sign-in looks a login up exactly; two accounts with one login could not be told apart.
CREATE UNIQUE INDEX ix_users_login ON users (login);

CREATE TABLE posts (
  id INT NOT NULL,
  name VARCHAR(64) NOT NULL,
  notes VARCHAR(255),
  CONSTRAINT pk_posts PRIMARY KEY (id)
);

CREATE TABLE categories (
  id INT NOT NULL,
  name VARCHAR(64) NOT NULL,
  visible BOOLEAN NOT NULL DEFAULT 1,
  notes VARCHAR(255),
  cell_color INT,
  font_color INT,
  font_style INT,
  CONSTRAINT pk_categories PRIMARY KEY (id),
  CONSTRAINT ck_categories_visible CHECK (visible IN (0, 1))
);

CREATE TABLE states (
  id INT NOT NULL,
  name VARCHAR(64) NOT NULL,
  notes VARCHAR(255),
  cell_color INT,
  font_color INT,
  font_style INT,
  CONSTRAINT pk_states PRIMARY KEY (id)
);

-- owner_id 0 or NULL: a top-level team.
CREATE TABLE teams (
  id INT NOT NULL,
  owner_id INT,
  name VARCHAR(64) NOT NULL,
  notes VARCHAR(255),
  CONSTRAINT pk_teams PRIMARY KEY (id)
);

-- A team or dictionary entry that employees refer to cannot be deleted. The audit columns and
-- the history carry no such reference: users are never deleted, and history rows keep the
-- values of the past.
CREATE TABLE employees (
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
-- In the register's default order, so that its rows come without a sort; it serves the team
-- look-ups as well.
CREATE INDEX ix_employees_order ON employees (id_teams, id_posts, fio);
CREATE INDEX ix_employees_fio ON employees (fio);

-- One row per change; id_records numbers the rows of one employee.
CREATE TABLE history (
  id_employees INT NOT NULL,
  id_records INT NOT NULL,
  id_categories INT,
  id_teams INT,
  id_posts INT,
  id_states INT,
  changed TIMESTAMP,
  id_changer INT,
  CONSTRAINT pk_history PRIMARY KEY (id_employees, id_records)
);

CREATE TABLE ss_settings (
  id INT NOT NULL,
  value_int INT,
  value_char VARCHAR(255),
  CONSTRAINT pk_ss_settings PRIMARY KEY (id)
);

-- Keys handed out and not yet posted; the key makes a second reservation of one key fail.
-- reserved_at is renewed by the holder while it runs; workstation and session tell whose it is,
-- so that reservations of a program that ended abnormally can be released.
CREATE TABLE ss_blockids (
  name VARCHAR(64) NOT NULL,
  id INT NOT NULL,
  reserved_at TIMESTAMP,
  workstation VARCHAR(128),
  session VARCHAR(64),
  CONSTRAINT pk_ss_blockids PRIMARY KEY (name, id)
);

CREATE TABLE ss_attachments (
  id INT NOT NULL,
  object_name VARCHAR(64) NOT NULL,
  object_id INT NOT NULL,
  filename VARCHAR(255) NOT NULL,
  filesize INT,
  filetime TIMESTAMP,
  filedata BLOB,
  sha256 VARCHAR(64),
  CONSTRAINT pk_ss_attachments PRIMARY KEY (id)
);
CREATE INDEX ix_ss_attachments_owner ON ss_attachments (object_name, object_id);

CREATE TABLE ss_reports (
  id INT NOT NULL,
  form VARCHAR(32) NOT NULL,
  report BLOB,
  name VARCHAR(64) NOT NULL,
  notes VARCHAR(255),
  CONSTRAINT pk_ss_reports PRIMARY KEY (id)
);
CREATE INDEX ix_ss_reports_form ON ss_reports (form);

-- The first administrator signs in with the initial password and must change it at once.
INSERT INTO users (id, login, type, name, pswd, deleted, notes)
  VALUES (1, 'admin', 0, 'Администратор', NULL, 0, NULL);

-- A script run on its own leaves a database of the program's version, like the program does.
DELETE FROM version;
INSERT INTO version (version) VALUES (3);
