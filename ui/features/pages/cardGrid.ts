//! The grid the map lists share: 2 columns, 3 from 640 px, 4 from 768 px, 6 from 1024 px.

/** Classes of the card grid. */
export const cardGridClasses = "grid grid-cols-2 gap-3 sm:grid-cols-3 md:grid-cols-4 lg:grid-cols-6";
