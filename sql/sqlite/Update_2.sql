-- ============================================================================================
-- Key reservations: when and by whom
-- A reservation records when it was made (renewed by its holder while the program runs), the
-- workstation and the program session that hold it, so that reservations left by a program that
-- ended abnormally can be released. Reservations made before this update count from now.
-- ============================================================================================
ALTER TABLE ss_blockids ADD COLUMN reserved_at TIMESTAMP;
ALTER TABLE ss_blockids ADD COLUMN workstation VARCHAR(128);
ALTER TABLE ss_blockids ADD COLUMN session VARCHAR(64);
UPDATE ss_blockids SET reserved_at = CURRENT_TIMESTAMP;
-- end of: Key reservations
