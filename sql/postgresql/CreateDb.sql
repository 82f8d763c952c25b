-- Kadrix: a new personnel database on PostgreSQL.
-- Booleans are integers 0 and 1, as on SQLite: the domain bool01 keeps them so and tells the
-- program that the column is a yes/no one. Dates are DATE, date-times TIMESTAMP.

CREATE DOMAIN bool01 AS INTEGER CONSTRAINT ck_bool01 CHECK (VALUE IN (0, 1));

CREATE TABLE IF NOT EXISTS version (
  version INTEGER NOT NULL,
  CONSTRAINT pk_version_key PRIMARY KEY (version)
);

CREATE TABLE users (
  id INTEGER NOT NULL,
  login VARCHAR(32) NOT NULL,
  type INTEGER NOT NULL,
  name VARCHAR(64) NOT NULL,
  pswd VARCHAR(255),
  deleted bool01 NOT NULL DEFAULT 0,
  notes VARCHAR(255),
  CONSTRAINT pk_users PRIMARY KEY (id)
);
-- Sign-in looks a login up exactly; two accounts with one login could not be told apart.
CREATE UNIQUE INDEX ix_users_login ON users (login);

CREATE TABLE posts (
  id INTEGER NOT NULL,
  name VARCHAR(64) NOT NULL,
  notes VARCHAR(255),
  CONSTRAINT pk_posts PRIMARY KEY (id)
);

CREATE TABLE categories (
  id INTEGER NOT NULL,
  name VARCHAR(64) NOT NULL,
  visible bool01 NOT NULL DEFAULT 1,
  notes VARCHAR(255),
  cell_color INTEGER,
  font_color INTEGER,
  font_style INTEGER,
  CONSTRAINT pk_categories PRIMARY KEY (id)
);

CREATE TABLE states (
  id INTEGER NOT NULL,
  name VARCHAR(64) NOT NULL,
  notes VARCHAR(255),
  cell_color INTEGER,
  font_color INTEGER,
  font_style INTEGER,
  CONSTRAINT pk_states PRIMARY KEY (id)
);

-- owner_id 0 or NULL: a top-level team.
CREATE TABLE teams (
  id INTEGER NOT NULL,
  owner_id INTEGER,
  name VARCHAR(64) NOT NULL,
  notes VARCHAR(255),
  CONSTRAINT pk_teams PRIMARY KEY (id)
);

-- A team or dictionary entry that employees refer to cannot be deleted. The audit columns and
-- the history carry no such reference: users are never deleted, and history rows keep the
-- values of the past.
CREATE TABLE employees (
  id INTEGER NOT NULL,
  id_teams INTEGER NOT NULL,
  fio VARCHAR(128) NOT NULL,
  birthday DATE NOT NULL,
  citizens VARCHAR(32),
  id_categories INTEGER NOT NULL,
  id_posts INTEGER NOT NULL,
  doc_type VARCHAR(32),
  doc_number VARCHAR(32),
  doc_date DATE,
  doc_issued VARCHAR(128),
  phone_1 VARCHAR(16),
  phone_2 VARCHAR(16),
  address_docs VARCHAR(128),
  address_fact VARCHAR(128),
  id_states INTEGER,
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
  id_creator INTEGER,
  changed TIMESTAMP,
  id_changer INTEGER,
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
  id_employees INTEGER NOT NULL,
  id_records INTEGER NOT NULL,
  id_categories INTEGER,
  id_teams INTEGER,
  id_posts INTEGER,
  id_states INTEGER,
  changed TIMESTAMP,
  id_changer INTEGER,
  CONSTRAINT pk_history PRIMARY KEY (id_employees, id_records)
);

CREATE TABLE ss_settings (
  id INTEGER NOT NULL,
  value_int INTEGER,
  value_char VARCHAR(255),
  CONSTRAINT pk_ss_settings PRIMARY KEY (id)
);

-- Keys handed out and not yet posted; the key makes a second reservation of one key fail.
-- reserved_at is renewed by the holder while it runs; workstation and session tell whose it is,
-- so that reservations of a program that ended abnormally can be released.
CREATE TABLE ss_blockids (
  name VARCHAR(64) NOT NULL,
  id INTEGER NOT NULL,
  reserved_at TIMESTAMPTZ,
  workstation VARCHAR(128),
  session VARCHAR(64),
  CONSTRAINT pk_ss_blockids PRIMARY KEY (name, id)
);

CREATE TABLE ss_attachments (
  id INTEGER NOT NULL,
  object_name VARCHAR(64) NOT NULL,
  object_id INTEGER NOT NULL,
  filename VARCHAR(255) NOT NULL,
  filesize INTEGER,
  filetime TIMESTAMP,
  filedata BYTEA,
  sha256 VARCHAR(64),
  CONSTRAINT pk_ss_attachments PRIMARY KEY (id)
);
CREATE INDEX ix_ss_attachments_owner ON ss_attachments (object_name, object_id);

CREATE TABLE ss_reports (
  id INTEGER NOT NULL,
  form VARCHAR(32) NOT NULL,
  report BYTEA,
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
