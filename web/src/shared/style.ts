// The shared style sheet travels with the shared chunk.
import './base.css';
export {};
