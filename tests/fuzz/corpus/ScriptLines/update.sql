INSERT INTO version (nr, fKatalog, name, jahr) VALUES (45, 1, 'ICD-10 2023', 2023);
commit;
UPDATE codes SET fVersionBis=45 WHERE code='A00';

  COMMIT 
	commit;	xlast line