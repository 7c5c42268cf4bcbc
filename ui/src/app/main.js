import './style.css';
import '@milkdown/crepe/theme/common/style.css';
import '@milkdown/crepe/theme/frame.css';
import './dark.css';
import '../html/html.css';

import { startWithFirstScreen } from './first-screen.js';

// The rest of the page comes in a chunk of its own, loaded after the first screen.
startWithFirstScreen(() => import('./page-start.js'));
