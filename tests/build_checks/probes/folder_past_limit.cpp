// One more file in a folder that holds as many as a person reads whole: planted alone in a
// folder of its own, with the limit at none.
