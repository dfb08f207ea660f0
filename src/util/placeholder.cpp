namespace qov {}
