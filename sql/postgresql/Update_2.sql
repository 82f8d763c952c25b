-- Kadrix: brings a PostgreSQL database of version 2 to version 3.

-- ============================================================================================
-- Attached files carry a checksum
-- The SHA-256 of an attached file's bytes (64 lower-case hexadecimal digits) is kept with its
-- row, so that a stored file damaged since is reported instead of handed out. Files attached
-- before this update have none and are checked by their size alone.
-- ============================================================================================
ALTER TABLE ss_attachments ADD COLUMN sha256 VARCHAR(64);
-- end of: Attached files carry a checksum
