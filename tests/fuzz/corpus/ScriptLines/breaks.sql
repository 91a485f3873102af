



commit
