BEGIN TRANSACTION;
CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, int_value INTEGER, text_value TEXT);
INSERT INTO "prefs" VALUES('language',NULL,'english');
INSERT INTO "prefs" VALUES('gamesPlayed',1,NULL);
INSERT INTO "prefs" VALUES('highscore',195,NULL);
COMMIT;
