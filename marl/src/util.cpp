// Placeholder until the storage engine lands.
